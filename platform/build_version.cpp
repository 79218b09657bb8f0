#include "platform/build_version.h"

// Made by the build (cmake/build_version.cmake).
#include "updater_build.h"

const char* BuildVersion() {
  return UPDATER_BUILD;
}
