#include "production/pool_folder.h"

#include "config/update_config.h"

std::string PoolFolder() {
  return UpdateConfig.SerialPool;
}

std::string PathInPool(const char* name) {
  std::string path = PoolFolder();
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  return path + name;
}
