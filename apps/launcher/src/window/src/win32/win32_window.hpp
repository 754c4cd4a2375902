// The window layer's one include of the Windows headers, and the small helpers every Win32
// source of the layer uses: COM references, COM-allocated strings and UTF-8 / UTF-16 text.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h:
#include <oaidl.h>
#include <objbase.h>
#include <objidl.h>
#include <unknwn.h>

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace lrk::window::win32 {

// One reference to a COM object. Move-only.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  ComRef(ComRef&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
  ComRef& operator=(ComRef&& other) noexcept {
    if (this != &other) reset(std::exchange(other.m_object, nullptr));
    return *this;
  }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() { reset(); }

  // Takes a further reference of `object`.
  static ComRef share(T* object) {
    if (object != nullptr) object->AddRef();
    ComRef made;
    made.m_object = object;
    return made;
  }

  T* get() const { return m_object; }
  T* operator->() const { return m_object; }
  explicit operator bool() const { return m_object != nullptr; }
  // For out-parameters: gives up what is held and returns the slot.
  T** put() {
    reset();
    return &m_object;
  }
  void reset(T* object = nullptr) {
    if (m_object != nullptr) m_object->Release();
    m_object = object;
  }

 private:
  T* m_object = nullptr;
};

// A string that a COM method allocated with CoTaskMemAlloc; freed once.
class CoString {
 public:
  CoString() = default;
  CoString(const CoString&) = delete;
  CoString& operator=(const CoString&) = delete;
  ~CoString() { ::CoTaskMemFree(m_text); }
  LPWSTR* put() {
    ::CoTaskMemFree(m_text);
    m_text = nullptr;
    return &m_text;
  }
  std::wstring_view view() const { return m_text != nullptr ? m_text : L""; }

 private:
  LPWSTR m_text = nullptr;
};

// UTF-8 to UTF-16; invalid bytes become U+FFFD.
std::wstring to_wide(std::string_view text);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view text);
// UTF-16 to UTF-8, failing (none) on an unpaired surrogate: text that must name the same thing
// after the round trip.
bool to_utf8_exact(std::wstring_view text, std::string& out);

// A COM object implementing one callback interface `Interface` (identifier `iid`) whose one
// method Invoke(args...) calls `body`.
template <class Interface, class... Args>
class Callback final : public Interface {
 public:
  Callback(const GUID& iid, std::function<HRESULT(Args...)> body)
      : m_iid(iid), m_body(std::move(body)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == m_iid) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --m_references;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return m_body(args...); }

 private:
  ~Callback() = default;
  std::atomic<ULONG> m_references{1};
  GUID m_iid;
  std::function<HRESULT(Args...)> m_body;
};

// Makes a callback object holding one reference, which the ComRef owns.
template <class Interface, class... Args>
ComRef<Interface> make_callback(const GUID& iid,
                                std::type_identity_t<std::function<HRESULT(Args...)>> body) {
  ComRef<Interface> made;
  *made.put() = new Callback<Interface, Args...>(iid, std::move(body));
  return made;
}

}  // namespace lrk::window::win32
