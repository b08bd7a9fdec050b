#include "core/signal_stack.hpp"

#include <signal.h>

#include <algorithm>

namespace qb {

AlternateSignalStack::AlternateSignalStack() {
  stack_t current{};
  // A thread that already has an alternate stack (the sanitizers give threads one) keeps it.
  if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
  const std::size_t size = std::max<std::size_t>(kBytes, static_cast<std::size_t>(SIGSTKSZ));
  // Left untouched until a signal needs it, so an idle thread costs no resident memory.
  memory_ = std::make_unique_for_overwrite<char[]>(size);
  stack_t stack{};
  stack.ss_sp = memory_.get();
  stack.ss_size = size;
  installed_ = ::sigaltstack(&stack, nullptr) == 0;
  if (!installed_) memory_.reset();
}

AlternateSignalStack::~AlternateSignalStack() {
  if (!installed_) return;
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  ::sigaltstack(&off, nullptr);
}

}  // namespace qb
