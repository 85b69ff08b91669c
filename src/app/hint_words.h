#pragma once
// The words of the wrong-layout hint on screen, which its "Don't warn me" action adds to the
// ignored words. Emptied by every new hint and by the sample hint of the settings page, so that the
// sample's "Don't warn me" adds nothing.
#include <mutex>
#include <string>
#include <vector>

namespace qado::app {

class HintWords {
 public:
  void set(std::vector<std::string> words);
  // The words, leaving the list empty.
  std::vector<std::string> take();
  void clear();

 private:
  std::mutex mutex_;
  std::vector<std::string> words_;
};

}  // namespace qado::app
