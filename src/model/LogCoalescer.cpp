#include "model/LogCoalescer.hpp"

#include "base/Cancellable.hpp"
#include "model/ConnectionLog.hpp"
#include "model/ConnectionLogLines.hpp"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace quarn {

namespace {

// Where addresses beyond kMaxSources are counted; no address has this form.
constexpr const char* kOtherSources = "*";

}  // namespace

struct LogCoalescer::State : std::enable_shared_from_this<LogCoalescer::State> {
    struct Source {
        std::size_t occurrences = 0;  // within the first kFloodWindowSeconds, before a flood
        bool flooding = false;
        double window = kFirstWindowSeconds;
        std::size_t counted = 0;
        std::map<std::string, std::size_t> reasons;
        Cancellable timer;
    };

    State(SerialQueue& queue, std::function<std::string(std::size_t)> summary)
        : queue(queue), summaryOf(std::move(summary))
    {}

    ~State()
    {
        for (auto& [address, source] : sources) source.timer.cancel();
    }

    // The key `address` is tracked under; none when it is not tracked.
    std::string keyOf(const std::string& address) const
    {
        if (sources.contains(address) || sources.size() < kMaxSources) return address;
        return kOtherSources;
    }

    Source& sourceFor(const std::string& key)
    {
        auto [it, added] = sources.try_emplace(key);
        // A quiet address is forgotten once its window has passed.
        if (added)
            after(kFloodWindowSeconds, key, [](State& state, const std::string& key) { state.sources.erase(key); });
        return it->second;
    }

    void after(double seconds, const std::string& key, void (*then)(State&, const std::string&))
    {
        Cancellable& timer = sources[key].timer;
        timer.cancel();
        timer = queue.asyncAfter(seconds, [weak = weak_from_this(), key, then] {
            if (auto state = weak.lock()) then(*state, key);
        });
    }

    void count(Source& source, const std::string& reason)
    {
        ++source.counted;
        if (reason.empty()) return;
        if (source.reasons.contains(reason) || source.reasons.size() < kMaxReasons) {
            ++source.reasons[reason];
        } else {
            ++source.reasons[ConnectionLogLines::kOtherReasons];
        }
    }

    static void windowEnded(State& state, const std::string& key)
    {
        auto it = state.sources.find(key);
        if (it == state.sources.end()) return;
        Source& source = it->second;
        if (source.counted == 0) {
            state.sources.erase(it);
            return;
        }
        ConnectionLog::note(state.summary(source));
        source.counted = 0;
        source.reasons.clear();
        source.window = std::min(2 * source.window, kLongestWindowSeconds);
        state.after(source.window, key, windowEnded);
    }

    std::string summary(const Source& source) const
    {
        std::string line = summaryOf(source.counted);
        if (source.reasons.empty()) return line;
        // Most frequent first.
        std::vector<std::pair<std::string, std::size_t>> reasons(source.reasons.begin(), source.reasons.end());
        std::stable_sort(reasons.begin(), reasons.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        line += "（";
        for (std::size_t i = 0; i < reasons.size(); ++i) {
            if (i > 0) line += "、";
            line += reasons[i].first + " " + std::to_string(reasons[i].second);
        }
        return line + "）";
    }

    SerialQueue& queue;
    std::function<std::string(std::size_t)> summaryOf;
    std::map<std::string, Source> sources;
};

LogCoalescer::LogCoalescer(SerialQueue& queue, std::function<std::string(std::size_t count)> summary)
    : state_(std::make_shared<State>(queue, std::move(summary)))
{}

LogCoalescer::~LogCoalescer() = default;

bool LogCoalescer::floods(const std::string& source) const
{
    auto it = state_->sources.find(state_->keyOf(source));
    return it != state_->sources.end() && it->second.flooding;
}

bool LogCoalescer::occurred(const std::string& address, const std::string& reason)
{
    const std::string key = state_->keyOf(address);
    State::Source& source = state_->sourceFor(key);
    if (!source.flooding && ++source.occurrences <= kFloodEnds) return true;
    if (!source.flooding) {
        source.flooding = true;
        state_->after(kFirstWindowSeconds, key, State::windowEnded);
    }
    state_->count(source, reason);
    return false;
}

}  // namespace quarn
