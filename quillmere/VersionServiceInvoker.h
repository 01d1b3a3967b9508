#pragma once
// The server side of the version service: runs its operations on a service instance.

#include "service/ClassFactory.h"

namespace quillmere {

class TQuillmereService_Invoker : public service::Invoker {
public:
    TQuillmereService_Invoker();
    void Invoke_GetVersion(QObject *instance, service::Message &message, service::Transport *transport);
};

} // namespace quillmere
