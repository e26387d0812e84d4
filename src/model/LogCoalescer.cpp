/*
 * Decides for each occurrence whether the caller writes its lines or it is counted for a summary.
 * An occurrence first meets its address's own flood check and, if that address is not flooding,
 * draws on an allowance shared by all addresses. Whatever is refused adds to one total with its
 * reasons, which a single timer writes out. The state has no lock, so calls and timer callbacks
 * must run on the one serial queue.
 */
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

// Held by shared_ptr because timer callbacks keep only a weak pointer: one that runs after the
// state is gone does nothing, and no timer keeps its own owner alive.
struct LogCoalescer::State : std::enable_shared_from_this<LogCoalescer::State> {
    struct Source {
        std::size_t occurrences = 0;  // within the first kFloodWindowSeconds, before a flood
        bool flooding = false;
        double window = kFirstWindowSeconds;
        std::size_t countedInWindow = 0;
        Cancellable timer;
    };

    State(SerialQueue& queue, ConnectionLog& log, std::function<std::string(std::size_t)> summary)
        : queue(queue), log(log), summaryOf(std::move(summary))
    {}

    ~State()
    {
        for (auto& [address, source] : sources) source.timer.cancel();
        refill.cancel();
        summaryTimer.cancel();
    }

    // The key `address` is tracked under.
    std::string keyOf(const std::string& address) const
    {
        if (sources.contains(address) || sources.size() < kMaxSources) return address;
        return kOtherSources;
    }

    // The forget timer is armed only when the entry is created, so its ten seconds run from the
    // first occurrence and later ones do not extend them.
    Source& sourceFor(const std::string& key)
    {
        auto [it, added] = sources.try_emplace(key);
        // A quiet address is forgotten once its window has passed.
        if (added)
            after(kFloodWindowSeconds, key, [](State& state, const std::string& key) { state.sources.erase(key); });
        return it->second;
    }

    // An entry has one timer, so arming it replaces what was pending. A flood depends on this: its
    // first window displaces the forget timer, which would otherwise erase the entry mid-flood.
    void after(double seconds, const std::string& key, void (*then)(State&, const std::string&))
    {
        Cancellable& timer = sources[key].timer;
        timer.cancel();
        timer = queue.asyncAfter(seconds, [weak = weak_from_this(), key, then] {
            if (auto state = weak.lock()) then(*state, key);
        });
    }

    // A window of a flooding address ended: the flood goes on while each window counts something.
    static void windowEnded(State& state, const std::string& key)
    {
        auto it = state.sources.find(key);
        if (it == state.sources.end()) return;
        Source& source = it->second;
        if (source.countedInWindow == 0) {
            state.sources.erase(it);
            return;
        }
        source.countedInWindow = 0;
        // After the first window of 1 s come 2, 4, 8 and so on up to 64 s, so a lasting flood
        // wakes the queue ever more rarely.
        source.window = std::min(2 * source.window, kLongestWindowSeconds);
        state.after(source.window, key, windowEnded);
    }

    bool takeFreeLine()
    {
        if (freeLines == 0) return false;
        --freeLines;
        // The refill timer runs only while lines are missing; emptying `refill` once all 20 are
        // back lets the next line taken start it again. From zero, with none taken meanwhile, that
        // needs 20 × 30 s, ten minutes.
        if (refill.empty()) {
            refill = queue.every(kFreeLineSeconds, [weak = weak_from_this()] {
                auto state = weak.lock();
                if (!state || ++state->freeLines < kFreeLines) return;
                state->refill.cancel();
                state->refill = {};
            });
        }
        return true;
    }

    void count(const std::string& reason)
    {
        ++counted;
        // An empty reason raises only the total. Once eight reasons are named, new ones share one
        // entry, so the map holds at most nine.
        if (!reason.empty()) {
            if (reasons.contains(reason) || reasons.size() < kMaxReasons) {
                ++reasons[reason];
            } else {
                ++reasons[ConnectionLogLines::kOtherReasons];
            }
        }
        if (summaryTimer.empty()) scheduleSummary(kFirstSummarySeconds);
    }

    void scheduleSummary(double seconds)
    {
        summaryTimer = queue.asyncAfter(seconds, [weak = weak_from_this()] {
            if (auto state = weak.lock()) state->summaryDue();
        });
    }

    // Writes what was counted, then lets the next summary come no sooner than an interval later.
    void summaryDue()
    {
        // Nothing was counted during the interval: clearing the timer makes the next counted
        // occurrence wait 1 s for its summary instead of up to 60.
        if (counted == 0) {
            summaryTimer = {};
            return;
        }
        log.note(summary());
        counted = 0;
        reasons.clear();
        scheduleSummary(kSummaryIntervalSeconds);
    }

    std::string summary() const
    {
        std::string line = summaryOf(counted);
        if (reasons.empty()) return line;
        // Most frequent first.
        std::vector<std::pair<std::string, std::size_t>> sorted(reasons.begin(), reasons.end());
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        line += "（";
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            if (i > 0) line += "、";
            line += sorted[i].first + " " + std::to_string(sorted[i].second);
        }
        return line + "）";
    }

    SerialQueue& queue;
    ConnectionLog& log;
    std::function<std::string(std::size_t)> summaryOf;
    std::map<std::string, Source> sources;
    // Lines the addresses together may still write before they count as a flood.
    std::size_t freeLines = kFreeLines;
    Cancellable refill;
    // What the next summary sums up.
    std::size_t counted = 0;
    std::map<std::string, std::size_t> reasons;
    // Set while a summary is due or the interval after one runs.
    Cancellable summaryTimer;
};

LogCoalescer::LogCoalescer(SerialQueue& queue, ConnectionLog& log,
                           std::function<std::string(std::size_t count)> summary)
    : state_(std::make_shared<State>(queue, log, std::move(summary)))
{}

LogCoalescer::~LogCoalescer() = default;

bool LogCoalescer::floods(const std::string& source) const
{
    if (state_->freeLines == 0) return true;
    auto it = state_->sources.find(state_->keyOf(source));
    return it != state_->sources.end() && it->second.flooding;
}

bool LogCoalescer::occurred(const std::string& address, const std::string& reason)
{
    const std::string key = state_->keyOf(address);
    State::Source& source = state_->sourceFor(key);
    // The 11th occurrence before the entry is forgotten starts the flood, and is itself the first
    // one counted in its window.
    if (!source.flooding && ++source.occurrences > kFloodEnds) {
        source.flooding = true;
        state_->after(kFirstWindowSeconds, key, State::windowEnded);
    }
    // A flooding address takes no free lines, which leaves them to the others.
    if (source.flooding) {
        ++source.countedInWindow;
    } else if (state_->takeFreeLine()) {
        return true;
    }
    state_->count(reason);
    return false;
}

}  // namespace quarn
