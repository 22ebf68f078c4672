/*
 * A Transport that passes each exchange to a VirtualScanner model. The model is either given by
 * the caller (bound) or built at open from the options parsed out of the path. Before any exchange
 * is forwarded, the calling thread waits for its turn on the model's clock. A successful open
 * records its model as the last opened one, which LastOpenedScanner returns.
 */
#include "engine/transport/sim/sim_transport.h"

#include <mutex>

#include "platform/log/debug_log.h"

namespace zrt::sim {
namespace {

// Guards g_last, the shared pointer that keeps the last opened model alive until the next
// successful open replaces it.
std::mutex g_lastMutex;
std::shared_ptr<VirtualScanner> g_last;

void SetLastOpened(std::shared_ptr<VirtualScanner> model) {
    std::lock_guard<std::mutex> lock(g_lastMutex);
    g_last = std::move(model);
}

class SimTransport final : public Transport {
public:
    explicit SimTransport(std::shared_ptr<VirtualScanner> model)
        : model_(std::move(model)), bound_(model_ != nullptr) {}
    ~SimTransport() override { close(); }

    bool open(const std::string& path) override {
        // A second open is refused instead of reconnecting the model already in use.
        if (open_) return false;
        std::shared_ptr<VirtualScanner> model = model_;
        // An unbound transport builds a fresh model from the path on each open. A bound one reuses
        // its model and never parses the path.
        if (!bound_) {
            SimOptions options;
            std::string error;
            if (!ParseSimPath(path, options, error)) {
                ZRT_LOG(1, "open", "%s: %s", path.c_str(), error.c_str());
                return false;
            }
            model = std::make_shared<VirtualScanner>(options);
        }
        std::string error;
        if (!model->connect(error)) {
            ZRT_LOG(1, "open", "%s: %s", path.c_str(), error.c_str());
            return false;
        }
        // model_ is set only after connect succeeds, so a failed open leaves an unbound transport
        // without a model.
        model_ = model;
        open_ = true;
        SetLastOpened(model_);
        return true;
    }

    // Every exchange waits for the calling thread's turn on the model's
    // clock, so exchanges come in an order that depends only on the calls.
    bool deviceDescriptor(uint8_t descriptor[18]) override {
        if (!open_) return false;
        model_->clock().takeTurn();
        return model_->deviceDescriptor(descriptor);
    }

    bool deviceSummary(uint8_t summary[8]) override {
        if (!open_) return false;
        model_->clock().takeTurn();
        return model_->deviceSummary(summary);
    }

    bool bulkWrite(const uint8_t* data, size_t count, size_t& written) override {
        written = 0;
        if (!open_) return false;
        model_->clock().takeTurn();
        return model_->bulkWrite(data, count, written);
    }

    bool bulkRead(uint8_t* buffer, size_t count, size_t& read) override {
        read = 0;
        if (!open_) return false;
        model_->clock().takeTurn();
        return model_->bulkRead(buffer, count, read);
    }

    // The model's virtual time, for as long as it is open.
    platform::ClockSource* clock() override { return open_ ? &model_->clock() : nullptr; }

    void close() override {
        if (!open_) return;
        // Cleared before disconnecting, so a later close, such as the destructor's after an
        // explicit close, returns early.
        open_ = false;
        model_->disconnect();
    }

private:
    std::shared_ptr<VirtualScanner> model_;
    bool bound_;
    bool open_ = false;
};

}  // namespace

std::unique_ptr<Transport> CreateSimTransport() { return std::make_unique<SimTransport>(nullptr); }

std::unique_ptr<Transport> CreateSimTransport(std::shared_ptr<VirtualScanner> model) {
    // A null model gives the unbound transport, which builds its model from the path.
    if (!model) return CreateSimTransport();
    return std::make_unique<SimTransport>(std::move(model));
}

// Matches "sim" exactly or any path beginning with "sim:". rfind at position 0 tests only the
// prefix, so "simx" does not match.
bool IsSimPath(const std::string& path) { return path == "sim" || path.rfind("sim:", 0) == 0; }

TransportRegistration SimTransportRegistration() {
    return {"sim", IsSimPath, [] { return CreateSimTransport(); }};
}

std::shared_ptr<VirtualScanner> LastOpenedScanner() {
    std::lock_guard<std::mutex> lock(g_lastMutex);
    return g_last;
}

}  // namespace zrt::sim
