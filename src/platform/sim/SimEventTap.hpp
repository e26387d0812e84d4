#pragma once

#include "platform/EventTap.hpp"

#include <vector>

namespace quarn::sim {

// The simulated desktop's event tap, scripted by the test: `feed` hands an event to the tap as
// the desktop would and answers whether it was let through. It keeps the rules of a real tap:
// nothing is seen before `create`, only the types of the mask are seen (the disable notices
// always), and a disabled tap sees nothing until it is enabled again. The mouse cannot be
// dissociated while another application holds the input. Used on the test's thread, which plays
// the main thread.
//
// It models a desktop that holds the pointer at a watched edge (unless `setHoldsEdges(false)`):
// while the mouse is associated, a fed move reaches the callback only when it presses against
// the line (its location within a point of the line on the side the line is not crossed from,
// within its span, its delta pointing through it), and the first move off the line after such
// pushes reaches it with its deltas cleared. A released press passes unseen until it leaves the
// line. The line is the one located when the edge was last watched or `displaysChanged` was
// called.
class SimEventTap final : public EventTap {
public:
    bool create(MainQueue& main, std::uint64_t eventMask, Callback callback) override;
    void enable() override;
    EventFlags flagsState() override { return 0; }
    bool dissociateMouse() override;
    void associateMouse() override;
    void reserveKey(std::optional<KeyCombination> key) override;
    void watchEdge(EdgeLocator locate) override;
    void releaseEdge() override;
    bool watchesEveryMove() const override { return !holdsEdges_; }

    // Test controls.
    void setRefusesCreation(bool refuses) { refusesCreation_ = refuses; }
    // Another application holds the mouse and keyboard: dissociating fails.
    void setInputHeldElsewhere(bool held) { inputHeldElsewhere_ = held; }
    // Whether the desktop can hold the pointer at a line (otherwise every move is seen).
    void setHoldsEdges(bool holds) { holdsEdges_ = holds; }
    // The displays changed: the watched line is located again.
    void displaysChanged();

    // The desktop disables the tap as it does after a slow callback (or user input); the next
    // event fed is replaced by the disable notice, which is then let through.
    void disable(TapEventType notice = TapEventType::tapDisabledByTimeout);

    // Hands `event` to the tap. True when the event went on to other applications: no tap, a type
    // outside the mask, a disabled tap, or the callback let it through.
    bool feed(const TapEvent& event);

    bool created() const { return created_; }
    bool enabled() const { return enabled_; }
    bool mouseAssociated() const { return associated_; }
    const std::optional<KeyCombination>& reservedKey() const { return reserved_; }
    const std::optional<EdgeLine>& watchedEdge() const { return edge_; }
    // How many presses against the line were let through.
    int edgeReleases() const { return edgeReleases_; }
    int creations() const { return creations_; }
    // Every event that reached the callback and was swallowed, in order.
    const std::vector<TapEvent>& swallowed() const { return swallowed_; }

private:
    // Whether a move reaches the callback, as a desktop holding the pointer at the line decides;
    // clears the deltas of the move that leaves the line.
    bool seenAtEdge(TapEvent& event);

    bool refusesCreation_ = false;
    bool created_ = false;
    bool enabled_ = false;
    int creations_ = 0;
    std::uint64_t mask_ = 0;
    Callback callback_;
    std::optional<TapEventType> pendingNotice_;
    bool inputHeldElsewhere_ = false;
    bool associated_ = true;
    std::optional<KeyCombination> reserved_;
    std::vector<TapEvent> swallowed_;
    bool holdsEdges_ = true;
    EdgeLocator locate_;
    std::optional<EdgeLine> edge_;
    bool pressing_ = false;
    bool released_ = false;
    int edgeReleases_ = 0;
};

}  // namespace quarn::sim
