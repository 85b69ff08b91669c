#pragma once
// The keyboard watcher's copy of the ignored words, held only for a replacement or a lookup.
#include <mutex>
#include <string>
#include <vector>

namespace qado::app {

class IgnoredWords {
 public:
  void replace(std::vector<std::string> words);
  bool contains(const std::string& word) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> words_;
};

}  // namespace qado::app
