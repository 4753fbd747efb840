#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace ks
{
// Callbacks that several owners hang on one event, each removed by the id its add returned. Used on one
// thread; a callback may remove itself, or another, while the list is being called.
class CallbackList
{
public:
    int add (std::function<void()> fn)
    {
        entries.push_back ({ ++lastId, std::move (fn) });
        return lastId;
    }

    void remove (int id)
    {
        for (auto& e : entries)
            if (e.id == id)
                e.fn = nullptr;
    }

    bool isEmpty() const
    {
        for (const auto& e : entries)
            if (e.fn)
                return false;
        return true;
    }

    void operator()()
    {
        // Callbacks added while calling wait for the next call.
        const auto count = entries.size();
        for (size_t i = 0; i < count; ++i)
            if (auto fn = entries[i].fn)
                fn();
        std::erase_if (entries, [] (const Entry& e) { return ! e.fn; });
    }

private:
    struct Entry
    {
        int id;
        std::function<void()> fn;
    };
    std::vector<Entry> entries;
    int lastId = 0;
};
} // namespace ks
