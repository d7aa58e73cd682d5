// The owner's handlers of a window run one at a time: a click, a tick or a
// close request that comes while a handler runs (from a loop that the
// handler runs itself, a message box's for one) waits until that handler is
// done, then runs in its turn. The FLTK and Win32 layers hand every event of
// their windows to one of these (the headless window of the unit tests has
// no loop of its own: its script acts between handlers).
#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace liaison {

class HandlerQueue {
 public:
  // `on_failure` runs when a handler has thrown: a layer wakes its modal
  // loop there, which then ends and rethrows.
  explicit HandlerQueue(std::function<void()> on_failure = {})
      : state_(std::make_shared<State>()), on_failure_(std::move(on_failure)) {}
  // The queue may go while one of its handlers runs (the handler unloaded
  // the window): the handlers that wait are dropped, and a failure of the
  // one that runs is not reported.
  ~HandlerQueue() { state_->gone = true; }
  HandlerQueue(const HandlerQueue&) = delete;
  HandlerQueue& operator=(const HandlerQueue&) = delete;

  // Runs `handler` now when no handler runs, then every handler that was
  // queued meanwhile, in turn; queues it while another runs. After a
  // failure no handler runs, and the ones that waited are dropped, until
  // the failure is rethrown.
  void Run(std::function<void()> handler) {
    const std::shared_ptr<State> state = state_;
    if (state->failure) return;
    if (state->running) {
      state->waiting.push_back(std::move(handler));
      return;
    }
    state->running = true;
    try {
      handler();
      while (!state->gone && !state->waiting.empty()) {
        const std::function<void()> next = std::move(state->waiting.front());
        state->waiting.pop_front();
        next();
      }
    } catch (...) {
      state->failure = std::current_exception();
      state->waiting.clear();
    }
    state->running = false;
    if (state->failure && !state->gone && on_failure_) on_failure_();
  }

  // True while a handler runs (a widget that it may be running must not be
  // deleted at once).
  bool Running() const { return state_->running; }
  bool Failed() const { return static_cast<bool>(state_->failure); }
  // Rethrows a handler's exception, if one was kept, and forgets it.
  void RethrowFailure() {
    if (!state_->failure) return;
    const std::exception_ptr failure = std::exchange(state_->failure, nullptr);
    std::rethrow_exception(failure);
  }
  // Drops the handlers that wait: their window has closed.
  void Drop() { state_->waiting.clear(); }

 private:
  struct State {
    bool running = false;
    bool gone = false;
    std::deque<std::function<void()>> waiting;
    std::exception_ptr failure;
  };
  std::shared_ptr<State> state_;
  std::function<void()> on_failure_;
};

}  // namespace liaison
