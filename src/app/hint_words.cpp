#include "app/hint_words.h"

#include <utility>

namespace qado::app {

void HintWords::set(std::vector<std::string> words) {
  std::lock_guard lock(mutex_);
  words_ = std::move(words);
}

std::vector<std::string> HintWords::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(words_, {});
}

void HintWords::clear() {
  std::lock_guard lock(mutex_);
  words_.clear();
}

}  // namespace qado::app
