#include "app/ignored_words.h"

#include <algorithm>
#include <utility>

namespace qado::app {

void IgnoredWords::replace(std::vector<std::string> words) {
  std::lock_guard lock(mutex_);
  words_ = std::move(words);
}

bool IgnoredWords::contains(const std::string& word) const {
  std::lock_guard lock(mutex_);
  return std::find(words_.begin(), words_.end(), word) != words_.end();
}

}  // namespace qado::app
