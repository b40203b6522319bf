#pragma once
// Commands are declared, not hand-written: a command is a typed body plus the names of its
// argument keys, and `bound<Body, "key"...>` is the one wrapper that reads the keys in order with
// the usual error texts, calls the body and settles the responder with what it returns.
//
// Parameters are read by type: `std::shared_ptr<T>` is the managed state T (its key names the
// field in the error text), `std::optional<T>` an optional key (absent and null read as absent),
// anything else a required key. A first parameter `const AppContext&` receives the application
// and takes no key. Bodies return a value, `Result<T>` or `Result<void>`; a value with a
// `to_json` of its own is answered through it, so records keep their key order.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "lib/command_args.h"

namespace halvex {

// An argument key as a template argument.
template <size_t N>
struct Key {
  char text[N]{};
  constexpr Key(const char (&s)[N]) { std::copy_n(s, N, text); }
};

namespace binder {

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<Result<T>> : std::true_type {};

template <class T>
struct IsState : std::false_type {};
template <class T>
struct IsState<std::shared_ptr<T>> : std::true_type {
  using type = T;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {
  using type = T;
};

// What a parameter is read into: views are read as owned text.
template <class P>
using Stored = std::conditional_t<std::is_same_v<std::decay_t<P>, std::string_view>, std::string, std::decay_t<P>>;

template <class P>
Result<Stored<P>> read(const CommandArgs& args, const char* key) {
  using T = Stored<P>;
  if constexpr (IsState<T>::value)
    return args.state<typename IsState<T>::type>(key);
  else if constexpr (IsOptional<T>::value)
    return args.optional<typename IsOptional<T>::type>(key);
  else
    return args.required<T>(key);
}

template <class T>
ordered_json answer_of(T&& value) {
  if constexpr (requires { to_json(value); })
    return to_json(value);
  else
    return ordered_json(std::forward<T>(value));
}

template <class R>
void settle(Responder& responder, R&& result) {
  using T = std::decay_t<R>;
  if constexpr (IsResult<T>::value) {
    if (!result) return responder.reject(std::move(result.error()));
    if constexpr (std::is_void_v<typename T::value_type>)
      responder.resolve(nullptr);
    else
      responder.resolve(answer_of(std::move(*result)));
  } else {
    responder.resolve(answer_of(std::forward<R>(result)));
  }
}

template <class F>
struct Signature;
template <class R, class... P>
struct Signature<R (*)(P...)> {
  using Result = R;
  using Params = std::tuple<P...>;
};

template <class Params>
constexpr bool takes_context() {
  if constexpr (std::tuple_size_v<Params> == 0)
    return false;
  else
    return std::is_same_v<std::decay_t<std::tuple_element_t<0, Params>>, AppContext>;
}

}  // namespace binder

template <auto Body, Key... Keys>
void bound(const AppContext& app, InvokeRequest& request) {
  using Sig = binder::Signature<decltype(Body)>;
  using Params = typename Sig::Params;
  constexpr size_t skip = binder::takes_context<Params>() ? 1 : 0;
  static_assert(std::tuple_size_v<Params> == skip + sizeof...(Keys), "one key per parameter");

  CommandArgs args(app, request);
  const char* keys[] = {Keys.text..., nullptr};
  [&]<size_t... I>(std::index_sequence<I...>) {
    std::tuple<std::optional<binder::Stored<std::tuple_element_t<skip + I, Params>>>...> values;
    std::string error;
    // Keys are read in declaration order; the first failure is the answer.
    bool ok = ([&] {
      auto value = binder::read<std::tuple_element_t<skip + I, Params>>(args, keys[I]);
      if (!value) {
        error = std::move(value.error());
        return false;
      }
      std::get<I>(values).emplace(std::move(*value));
      return true;
    }() && ...);
    if (!ok) return request.responder->reject(std::move(error));
    if constexpr (std::is_void_v<typename Sig::Result>) {
      if constexpr (skip)
        Body(app, std::move(*std::get<I>(values))...);
      else
        Body(std::move(*std::get<I>(values))...);
      request.responder->resolve(nullptr);
    } else if constexpr (skip) {
      binder::settle(*request.responder, Body(app, std::move(*std::get<I>(values))...));
    } else {
      binder::settle(*request.responder, Body(std::move(*std::get<I>(values))...));
    }
  }
  (std::index_sequence_for<decltype(Keys)...>{});
}

}  // namespace halvex
