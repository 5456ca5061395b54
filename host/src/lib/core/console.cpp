#include "zkhost/core/console.h"

#include <algorithm>

namespace zkhost {

void Console::print(const std::string& line) {
  mLines.push_back(line);
  // Listeners may remove themselves while being called: iterate over a copy.
  auto listeners = mListeners;
  for (auto& [id, listener] : listeners) listener(line);
}

int Console::addListener(Listener listener) {
  mListeners.emplace_back(mNextId, std::move(listener));
  return mNextId++;
}

void Console::removeListener(int id) {
  mListeners.erase(std::remove_if(mListeners.begin(), mListeners.end(), [id](const auto& p) { return p.first == id; }),
                   mListeners.end());
}

Console& console() {
  static Console instance;
  return instance;
}

}  // namespace zkhost
