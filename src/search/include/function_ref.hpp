#pragma once

#include <memory>
#include <type_traits>
#include <utility>

// A callable passed by reference: the address of the callable and a function that calls
// it, nothing owned and nothing allocated. The callable must outlive every call, as an
// argument does for the call that it is passed to.
template <class Signature> class function_ref;

template <class Result, class... Arguments> class function_ref<Result(Arguments...)> {
  public:
    template <class Callable, class = std::enable_if_t<
                                  !std::is_same_v<std::decay_t<Callable>, function_ref> &&
                                  std::is_invocable_r_v<Result, Callable&, Arguments...>>>
    // NOLINTNEXTLINE(google-explicit-constructor): converts like a function pointer does
    function_ref(Callable&& callable) noexcept
        : callable_(const_cast<void*>(static_cast<const void*>(std::addressof(callable)))),
          call_([](void* callable, Arguments... arguments) -> Result {
              return (*static_cast<std::remove_reference_t<Callable>*>(callable))(
                  std::forward<Arguments>(arguments)...);
          })
    {
    }

    // Always inlined, at every level of optimization: a vector unit's search calls it, and
    // a copy of its own in that unit's object, compiled for that unit, could be the one
    // that the linker keeps for every caller. For the same reason it casts rather than
    // calls std::forward.
    [[gnu::always_inline]] Result operator()(Arguments... arguments) const
    {
        return call_(callable_, static_cast<Arguments&&>(arguments)...);
    }

  private:
    void* callable_;
    Result (*call_)(void*, Arguments...);
};
