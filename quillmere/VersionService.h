#pragma once
// The version service and its registration.
//
// A library offers the service while it holds a QuillmereServiceRegistration; the add-in
// library keeps one as a static object, so the service comes with the library's loading
// and goes with its unloading.

#include "VersionServiceInterface.h"

#include "service/ClassFactory.h"

#include <memory>

namespace quillmere {

class TQuillmereService : public service::RemoteDataModule, public IQuillmereService {
    Q_OBJECT
public:
    explicit TQuillmereService(QObject *owner = nullptr) : service::RemoteDataModule(owner) {}
    QString GetVersion() override;
};

class QuillmereServiceRegistration {
public:
    // Registers the proxy class, then the class factory of "QuillmereService".
    QuillmereServiceRegistration();
    // Removes the class factory, then the proxy class.
    ~QuillmereServiceRegistration();
    QuillmereServiceRegistration(const QuillmereServiceRegistration &) = delete;
    QuillmereServiceRegistration &operator=(const QuillmereServiceRegistration &) = delete;

private:
    std::unique_ptr<service::ClassFactory> m_factory;
};

} // namespace quillmere
