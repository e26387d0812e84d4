#include "platform/linux/AvahiServiceAdvertiser.hpp"

#include "platform/linux/LinuxHostFacts.hpp"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>

namespace quarn::linux_desktop {

namespace {

// How long to wait before making a new client after the last one could not be made or failed.
constexpr unsigned kRetrySeconds = 5;

AvahiStringList* txtList(const ServiceAdvertiser::TxtRecord& txt)
{
    AvahiStringList* list = nullptr;
    for (const auto& [key, value] : txt) list = avahi_string_list_add_pair(list, key.c_str(), value.c_str());
    return list;
}

// Holds the poll thread's lock for the scope.
class PollLock {
public:
    explicit PollLock(AvahiThreadedPoll* poll) : poll_(poll) { avahi_threaded_poll_lock(poll_); }
    ~PollLock() { avahi_threaded_poll_unlock(poll_); }
    PollLock(const PollLock&) = delete;
    PollLock& operator=(const PollLock&) = delete;

private:
    AvahiThreadedPoll* poll_;
};

}  // namespace

AvahiServiceAdvertiser::AvahiServiceAdvertiser(AvailabilityHandler onAvailability)
    : onAvailability_(std::move(onAvailability))
{}

AvahiServiceAdvertiser::~AvahiServiceAdvertiser()
{
    if (!poll_) return;
    avahi_threaded_poll_stop(poll_);
    if (client_) avahi_client_free(client_);  // frees the entry group too
    if (retry_) avahi_threaded_poll_get(poll_)->timeout_free(retry_);
    avahi_threaded_poll_free(poll_);
}

bool AvahiServiceAdvertiser::startPoll()
{
    std::lock_guard lock(startMutex_);
    if (poll_) return true;
    AvahiThreadedPoll* poll = avahi_threaded_poll_new();
    if (!poll) return false;
    if (avahi_threaded_poll_start(poll) < 0) {
        avahi_threaded_poll_free(poll);
        return false;
    }
    poll_ = poll;
    PollLock pollLock(poll_);
    connect();
    return true;
}

void AvahiServiceAdvertiser::advertise(const std::string& type, std::uint16_t port, const TxtRecord& txt)
{
    if (!startPoll()) return;
    PollLock lock(poll_);
    wanted_ = Service{type, port, txt};
    publish();
}

void AvahiServiceAdvertiser::updateTxt(const TxtRecord& txt)
{
    if (!startPoll()) return;
    PollLock lock(poll_);
    if (!wanted_) return;
    wanted_->txt = txt;
    if (group_ && !avahi_entry_group_is_empty(group_)) {
        AvahiStringList* list = txtList(txt);
        int rc = avahi_entry_group_update_service_txt_strlst(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                             AvahiPublishFlags(0), name_.c_str(), wanted_->type.c_str(),
                                                             nullptr, list);
        avahi_string_list_free(list);
        if (rc >= 0) return;
    }
    publish();
}

void AvahiServiceAdvertiser::withdraw()
{
    if (!startPoll()) return;
    PollLock lock(poll_);
    wanted_.reset();
    if (group_) avahi_entry_group_reset(group_);
}

void AvahiServiceAdvertiser::connect()
{
    int error = 0;
    // NO_FAIL: without a daemon the client waits in the connecting state and goes on to running
    // when one appears. Without a system bus at all creation fails; then try again later.
    client_ = avahi_client_new(
        avahi_threaded_poll_get(poll_), AVAHI_CLIENT_NO_FAIL,
        [](AvahiClient* client, AvahiClientState state, void* self) {
            static_cast<AvahiServiceAdvertiser*>(self)->clientChanged(client, state);
        },
        this, &error);
    if (!client_) {
        report(Availability::noSystemBus);
        retryLater();
    }
}

void AvahiServiceAdvertiser::report(Availability availability)
{
    if (availability == reported_) return;
    reported_ = availability;
    if (onAvailability_) onAvailability_(availability);
}

void AvahiServiceAdvertiser::retryLater()
{
    const AvahiPoll* api = avahi_threaded_poll_get(poll_);
    timeval when{};
    avahi_elapse_time(&when, kRetrySeconds * 1000, 0);
    auto fire = [](AvahiTimeout* timeout, void* self) {
        auto* me = static_cast<AvahiServiceAdvertiser*>(self);
        avahi_threaded_poll_get(me->poll_)->timeout_free(timeout);
        me->retry_ = nullptr;
        me->connect();
    };
    retry_ = api->timeout_new(api, &when, fire, this);
}

void AvahiServiceAdvertiser::clientChanged(AvahiClient* client, int state)
{
    client_ = client;  // the first call may come before avahi_client_new has returned
    switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
        report(Availability::running);
        publish();
        break;
    case AVAHI_CLIENT_CONNECTING: report(Availability::noDaemon); break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
        // The host name is changing; the daemon drops our records, and publish() runs again once
        // the client is running.
        if (group_) avahi_entry_group_reset(group_);
        break;
    case AVAHI_CLIENT_FAILURE:
        // The daemon went away: start over (after a pause, so that a client that keeps failing
        // does not spin) with a fresh client that waits for the daemon to come back.
        group_ = nullptr;
        avahi_client_free(client);
        client_ = nullptr;
        retryLater();
        break;
    default: break;
    }
}

void AvahiServiceAdvertiser::pickAlternativeName()
{
    char* alternative = avahi_alternative_service_name(name_.c_str());
    name_ = alternative ? alternative : LinuxHostFacts::systemName();
    avahi_free(alternative);
}

void AvahiServiceAdvertiser::publish()
{
    if (!client_ || avahi_client_get_state(client_) != AVAHI_CLIENT_S_RUNNING) return;
    if (!group_) {
        group_ = avahi_entry_group_new(
            client_,
            [](AvahiEntryGroup* group, AvahiEntryGroupState state, void* self) {
                static_cast<AvahiServiceAdvertiser*>(self)->groupChanged(group, state);
            },
            this);
        if (!group_) return;
    } else {
        avahi_entry_group_reset(group_);
    }
    if (!wanted_) return;
    if (name_.empty()) {
        const char* host = avahi_client_get_host_name(client_);
        name_ = host && *host ? std::string(host) : LinuxHostFacts::systemName();
    }
    AvahiStringList* list = txtList(wanted_->txt);
    int rc = 0;
    // A name taken locally is reported at once; take the next alternative until one is free.
    constexpr int kMaxRenames = 16;
    for (int attempt = 0; attempt < kMaxRenames; ++attempt) {
        rc = avahi_entry_group_add_service_strlst(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                  name_.c_str(), wanted_->type.c_str(), nullptr, nullptr, wanted_->port,
                                                  list);
        if (rc != AVAHI_ERR_COLLISION) break;
        pickAlternativeName();
    }
    avahi_string_list_free(list);
    if (rc >= 0) avahi_entry_group_commit(group_);
}

void AvahiServiceAdvertiser::groupChanged(AvahiEntryGroup* group, int state)
{
    group_ = group;
    if (state == AVAHI_ENTRY_GROUP_COLLISION) {
        // Another host on the network has this name.
        pickAlternativeName();
        publish();
    }
}

}  // namespace quarn::linux_desktop
