#pragma once
// Keys typed through XTest on a display, for the whole-program benchmark: a client of its own, as
// the X11 suites play them.
#include <memory>
#include <string>

namespace qado::bench {

class KeyTypist {
 public:
  // Opens the display; ok() tells whether it could.
  explicit KeyTypist(const std::string& display);
  ~KeyTypist();
  KeyTypist(const KeyTypist&) = delete;
  KeyTypist& operator=(const KeyTypist&) = delete;
  bool ok() const;
  // `events` key events of the "a" key, a press and a release in turn, at `rate` events a second;
  // returns once the server has them all.
  void type(int events, double rate);

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
};

}  // namespace qado::bench
