#pragma once
// The live instances of a host service.  Several may live at once (a second
// engine interface for a while, a main window in a test beside another):
// the newest live one answers, and destroying one forgets only that one, so
// the one before it answers again.
#include <algorithm>
#include <vector>

namespace qor {

template <class T>
class InstanceRegistry {
public:
    void add(T* instance) { live_.push_back(instance); }
    void remove(T* instance) { live_.erase(std::remove(live_.begin(), live_.end(), instance), live_.end()); }
    T* current() const { return live_.empty() ? nullptr : live_.back(); }

private:
    std::vector<T*> live_;
};

}  // namespace qor
