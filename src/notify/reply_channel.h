#pragma once
// A one-way channel for one answer: sends never block, and the channel closes when the
// last sender goes without a message.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace lumivaro {

class CookieReplyChannel {
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::optional<std::string>> message;
    std::size_t senders = 0;
  };

 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) { adjust(+1); }
    Sender(const Sender& other) : shared_(other.shared_) { adjust(+1); }
    Sender& operator=(const Sender&) = delete;
    ~Sender() { adjust(-1); }

    // Keeps the first message; later ones are dropped.
    void send(std::optional<std::string> value) const {
      std::lock_guard lock(shared_->mutex);
      if (!shared_->message) shared_->message = std::move(value);
      shared_->changed.notify_all();
    }

   private:
    void adjust(int delta) const {
      std::lock_guard lock(shared_->mutex);
      shared_->senders = delta > 0 ? shared_->senders + 1 : shared_->senders - 1;
      shared_->changed.notify_all();
    }
    std::shared_ptr<Shared> shared_;
  };

  CookieReplyChannel() : shared_(std::make_shared<Shared>()) {}

  Sender sender() const { return Sender(shared_); }

  // The message, or none when the channel closed empty or the deadline passed.
  std::optional<std::string> receive_until(std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock lock(shared_->mutex);
    shared_->changed.wait_until(lock, deadline, [&] { return shared_->message || shared_->senders == 0; });
    if (shared_->message) return *shared_->message;
    return std::nullopt;
  }

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace lumivaro
