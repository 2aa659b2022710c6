// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <utility>

// What a function that can fail gives back: its value, or one line for a person
// saying what went wrong. The one error shape of the port layer and the commands.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value)
        : m_value(std::move(value))
    {
    }
    static Result failure(std::string message)
    {
        Result result;
        result.m_error = std::move(message);
        return result;
    }

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return m_value.value(); }
    T& value() & { return m_value.value(); }
    T&& value() && { return std::move(m_value.value()); }
    const T* operator->() const { return &*m_value; }
    T* operator->() { return &*m_value; }
    // Empty when ok.
    const std::string& error() const { return m_error; }

private:
    Result() = default;

    std::optional<T> m_value;
    std::string m_error;
};

// The same for a function that has nothing to give back but may fail.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    static Result failure(std::string message)
    {
        Result result;
        result.m_error = std::move(message);
        result.m_ok = false;
        return result;
    }

    bool ok() const { return m_ok; }
    explicit operator bool() const { return m_ok; }
    const std::string& error() const { return m_error; }

private:
    bool m_ok = true;
    std::string m_error;
};
