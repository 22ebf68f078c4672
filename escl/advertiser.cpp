/*
 * Announces the given services over mDNS through Avahi on a background event-loop thread. start
 * copies the services into a heap State and creates the loop and a client whose callbacks get that
 * State. Once the daemon is running, the client event publishes every service in one entry group,
 * and a name collision renames every service and publishes again.
 */
#include "escl/advertiser.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

namespace escl {

// Heap-allocated so its address, handed to the library callbacks, stays fixed for the Advertiser's
// life.
struct Advertiser::State {
    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    AvahiEntryGroup* group = nullptr;
    std::vector<Advertisement> services;
};

namespace {

void Publish(Advertiser::State& state);

// Another host took a name: take the next alternative and announce again.
void OnGroupEvent(AvahiEntryGroup* group, AvahiEntryGroupState event, void* data) {
    auto& state = *static_cast<Advertiser::State*>(data);
    if (event != AVAHI_ENTRY_GROUP_COLLISION) return;
    for (Advertisement& service : state.services) {
        char* alternative = avahi_alternative_service_name(service.name.c_str());
        // Every service is renamed, not just the one that collided, and the new names are kept for
        // later publishing.
        service.name = alternative;
        avahi_free(alternative);
    }
    avahi_entry_group_reset(group);
    Publish(state);
}

void Publish(Advertiser::State& state) {
    // The group is made once and reused; after a reset Publish adds the services to the same group
    // again.
    if (!state.group) state.group = avahi_entry_group_new(state.client, OnGroupEvent, &state);
    if (!state.group) return;
    for (const Advertisement& service : state.services) {
        AvahiStringList* txt = nullptr;
        // A fresh TXT list is built for each service and freed right after it is added.
        for (const std::string& entry : TxtStrings(service.txt)) txt = avahi_string_list_add(txt, entry.c_str());
        avahi_entry_group_add_service_strlst(state.group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                             service.name.c_str(), kServiceType, nullptr, nullptr, service.port, txt);
        avahi_string_list_free(txt);
    }
    avahi_entry_group_commit(state.group);
}

void OnClientEvent(AvahiClient* client, AvahiClientState event, void* data) {
    auto& state = *static_cast<Advertiser::State*>(data);
    state.client = client;  // the callback may come before avahi_client_new returns
    if (event == AVAHI_CLIENT_S_RUNNING) Publish(state);
    // A host-name collision withdraws the services until the client is running again, when Publish
    // adds them back.
    if (event == AVAHI_CLIENT_S_COLLISION && state.group) avahi_entry_group_reset(state.group);
}

}  // namespace

Advertiser::Advertiser() : state_(std::make_unique<State>()) {}

Advertiser::~Advertiser() {
    // The loop thread is stopped before the client is freed so no callback runs on a half-freed
    // client.
    if (state_->poll) avahi_threaded_poll_stop(state_->poll);
    if (state_->client) avahi_client_free(state_->client);
    if (state_->poll) avahi_threaded_poll_free(state_->poll);
}

bool Advertiser::start(const std::vector<Advertisement>& services, std::string& error) {
    state_->services = services;
    state_->poll = avahi_threaded_poll_new();
    if (!state_->poll) {
        error = "cannot start the mDNS event loop";
        return false;
    }
    int code = 0;
    state_->client = avahi_client_new(avahi_threaded_poll_get(state_->poll), AvahiClientFlags(0), OnClientEvent,
                                      state_.get(), &code);
    if (!state_->client) {
        error = avahi_strerror(code);
        return false;
    }
    avahi_threaded_poll_start(state_->poll);
    return true;
}

}  // namespace escl
