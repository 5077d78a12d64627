// A value kept on the heap, so that a variant holding it is the size of its small alternatives
// (an object's class data is a variant of every xfer class; the creature classes are near 1.4 KB,
// most objects need a few bytes). The box behaves as its value: it converts from a T, copies copy
// the value, == compares the values, and moves only pass the pointer. A moved-from box holds no
// value: it may be assigned to, copied (the copy holds none either), compared (equal only to
// another empty box) and destroyed, but not read.
#pragma once

#include <memory>
#include <utility>

namespace nox::map {

template <class T>
class OutOfLine {
public:
    OutOfLine() : value_(std::make_unique<T>()) {}
    OutOfLine(T value) : value_(std::make_unique<T>(std::move(value))) {} // implicit, as the value itself
    OutOfLine(const OutOfLine& other) : value_(copyOf(other)) {}
    OutOfLine(OutOfLine&&) noexcept = default;
    OutOfLine& operator=(const OutOfLine& other) {
        if (this != &other) value_ = copyOf(other);
        return *this;
    }
    OutOfLine& operator=(OutOfLine&&) noexcept = default;
    ~OutOfLine() = default;

    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return value_.get(); }
    const T* operator->() const { return value_.get(); }

    friend bool operator==(const OutOfLine& a, const OutOfLine& b) {
        return a.value_ && b.value_ ? *a.value_ == *b.value_ : a.value_ == b.value_;
    }

private:
    static std::unique_ptr<T> copyOf(const OutOfLine& other) {
        return other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
    }

    std::unique_ptr<T> value_;
};

// The value itself, boxed or not, for code that visits every alternative of a variant.
template <class T>
T& unboxed(T& value) {
    return value;
}
template <class T>
T& unboxed(OutOfLine<T>& box) {
    return *box;
}
template <class T>
const T& unboxed(const OutOfLine<T>& box) {
    return *box;
}

} // namespace nox::map
