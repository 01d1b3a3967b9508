#pragma once
// Method-pointer events of the add-in components: one handler each, called by the host
// through the module's guard, so that what a handler throws reaches the module's OnError.
//
//   bar->Controls()->Item(0)->OnClick.bind(this, &TAddInModule::Controls0Click);
//   module->OnCreate = [this](QObject *) { ... };

#include <functional>
#include <utility>

namespace addin {

template <typename... Args> class Event {
public:
    using Handler = std::function<void(Args...)>;

    Event &operator=(Handler handler) {
        m_handler = std::move(handler);
        return *this;
    }
    template <class T> void bind(T *object, void (T::*method)(Args...)) {
        m_handler = [object, method](Args... args) { (object->*method)(args...); };
    }
    void clear() { m_handler = nullptr; }
    explicit operator bool() const { return static_cast<bool>(m_handler); }
    void operator()(Args... args) const {
        if (m_handler)
            m_handler(args...);
    }

private:
    Handler m_handler;
};

} // namespace addin
