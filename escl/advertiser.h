// Announces the scanners over mDNS/DNS-SD through the Avahi daemon.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "escl/txt_record.h"

namespace escl {

struct Advertisement {
    std::string name;  // the instance name, e.g. "ZRT 5617 (film)"
    uint16_t port = 0;
    TxtRecord txt;
};

class Advertiser {
public:
    Advertiser();
    ~Advertiser();
    Advertiser(const Advertiser&) = delete;
    Advertiser& operator=(const Advertiser&) = delete;

    // Starts announcing; false with the reason in `error` when the daemon
    // cannot be reached. The services stay announced until destruction.
    bool start(const std::vector<Advertisement>& services, std::string& error);

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace escl
