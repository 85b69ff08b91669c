#pragma once
// Names the calling thread as tools such as top and /proc show it (at most 15 bytes are kept).
#include <pthread.h>

#include <string>
#include <string_view>

namespace qado::base {

inline void name_this_thread(std::string_view name) {
  std::string shortened(name.substr(0, 15));
  pthread_setname_np(pthread_self(), shortened.c_str());
}

}  // namespace qado::base
