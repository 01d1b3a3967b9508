#include "VersionServiceInterface.h"

#include "service/Channel.h"
#include "service/ClassFactory.h"

#include <QFile>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>
#include <ostream>

using namespace quillmere;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

using namespace service;

// The library stays loaded for the rest of the process, as the host keeps its add-ins; its
// registration goes with the library's static objects when the process ends.
TEST(QuillmereService, LoadingTheLibraryRegistersTheService) {
    ASSERT_EQ(findClassFactory("QuillmereService"), nullptr);
    void *library = dlopen(SERVICE_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    EXPECT_NE(findClassFactory("QuillmereService"), nullptr);
    EXPECT_TRUE(hasProxyClass(IID_IQuillmereService));
    LocalChannel channel;
    std::unique_ptr<IQuillmereService> proxy = createProxy<IQuillmereService>(IID_IQuillmereService, channel);
    EXPECT_EQ(proxy->GetVersion(), "");
    QFile file(":/RODLFILE");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
}
