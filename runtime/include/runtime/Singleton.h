#pragma once
// One process-wide object of T, built on the first Instance() call (safe
// against concurrent first calls; a constructor that throws leaves nothing
// behind, so the next call tries again) and destroyed at exit in reverse
// order of construction.
//
// T derives from CSingleton<T>. A shared library that owns T declares
//   extern template class CSingleton<T>;
// in T's header and instantiates it in its own source, so every library of
// the process calls the owner's Instance() and sees the same object.
//
// An object that threads may still use while the process exits (a log)
// specializes SingletonOutlivesExit before that declaration: it is never
// destroyed, so a late user never finds it half gone.

template <class T>
struct SingletonOutlivesExit {
  static constexpr bool value = false;
};

template <class T>
class CSingleton {
 public:
  static T& Instance();
  static T* InstancePtr();

 protected:
  CSingleton() = default;
  ~CSingleton() = default;
};

// Out of the class body on purpose: members defined inside would be inline and
// could be instantiated in every library despite an extern template.
template <class T>
T& CSingleton<T>::Instance() {
  if constexpr (SingletonOutlivesExit<T>::value) {
    static T* const instance = new T;
    return *instance;
  } else {
    static T instance;
    return instance;
  }
}

template <class T>
T* CSingleton<T>::InstancePtr() {
  return &Instance();
}
