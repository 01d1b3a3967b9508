/*
 * Holds the interface's identifier and the client side of GetVersion, which sends a request over
 * the channel and reads the answer from that same message.
 */
#include "VersionServiceInterface.h"

namespace quillmere {

const QUuid IID_IQuillmereService(0xAC0F4561, 0x1BDD, 0x4093, 0x8D, 0x86, 0x09, 0x03, 0xC0, 0x92, 0x6B, 0xCD);

IQuillmereService::~IQuillmereService() = default;

QString TQuillmereService_Proxy::GetVersion() {
    service::Message &m = message();
    // The destructor frees the stream on every exit: after Result has been read, and also when
    // dispatch throws.
    struct FreeStream {
        service::Message &m;
        ~FreeStream() { m.freeStream(); }
    } freeStream{m};
    m.initializeRequestMessage(nullptr, QuillmereLibraryName, interfaceName(), QStringLiteral("GetVersion"));
    m.finalize();
    channel().dispatch(m);
    return m.readWideString(QStringLiteral("Result"));
}

} // namespace quillmere
