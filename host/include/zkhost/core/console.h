// The host's command line output. What the host "says on its command line"
// goes here; zkhost shows it in the transcript of a script or in the browser.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zkhost {

class Console {
 public:
  using Listener = std::function<void(const std::string& line)>;
  // Prints a line (UTF-8) and hands it to every listener.
  void print(const std::string& line);
  // Adds a listener; returns its id for removeListener.
  int addListener(Listener listener);
  void removeListener(int id);
  // Every line printed since the last clear, for tests.
  const std::vector<std::string>& lines() const { return mLines; }
  void clear() { mLines.clear(); }

 private:
  std::vector<std::string> mLines;
  std::vector<std::pair<int, Listener>> mListeners;
  int mNextId = 1;
};

Console& console();

}  // namespace zkhost
