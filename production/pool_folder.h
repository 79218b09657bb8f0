// The line's serial pool's folder, as DEVICE.TXT's Serial_pool names it.
#pragma once

#include <string>

// The folder as DEVICE.TXT gives it; empty without a pool.
std::string PoolFolder();

// The path of the file `name` in the pool's folder.
std::string PathInPool(const char* name);
