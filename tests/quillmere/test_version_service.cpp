/*
 * Checks the version service from its registration down to its published definition. A scoped
 * registration object makes the class factory and the proxy class findable, and the calls then go
 * either straight to the factory's invoker with a hand-built message or through a proxy over the
 * local channel. Further tests cover an unsuitable instance, the end of a registration, and the
 * XML definition held as a Qt resource.
 */
#include "VersionService.h"
#include "VersionServiceInterface.h"
#include "VersionServiceInvoker.h"

#include "service/Channel.h"

#include <QDomDocument>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

using namespace quillmere;

// The printer has to sit in the namespace of QString, because googletest finds PrintTo by
// argument-dependent lookup.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

using namespace service;

TEST(QuillmereService, GetVersionThroughTheRegisteredFactoryAnswersAnEmptyWideString) {
    QuillmereServiceRegistration registration;
    ClassFactory *factory = findClassFactory("QuillmereService");
    ASSERT_NE(factory, nullptr);

    const std::shared_ptr<QObject> instance = factory->createInstance();
    ASSERT_NE(dynamic_cast<TQuillmereService *>(instance.get()), nullptr);
    Message m;
    m.initializeRequestMessage(nullptr, "QuillmereLibrary", "QuillmereService", "GetVersion");
    // The invoker answers in the message it was given: m goes in as the GetVersion request and
    // comes out as GetVersionResponse, so the checks below read the same object.
    factory->invoker().invoke(instance.get(), m, nullptr);

    EXPECT_EQ(m.kind(), Message::Response);
    EXPECT_EQ(m.libraryName(), "QuillmereLibrary");
    EXPECT_EQ(m.interfaceName(), "QuillmereService");
    EXPECT_EQ(m.messageName(), "GetVersionResponse");
    EXPECT_EQ(m.parameterNames(), QStringList{"Result"});
    const Variant result = m.read("Result");
    EXPECT_EQ(result.vt(), VT_BSTR);
    EXPECT_EQ(result.asWide(), "");
    // The invoker finalised the answer: its stream reads back to the same message.
    Message back;
    back.loadFromStream(m.stream());
    EXPECT_EQ(back.messageName(), "GetVersionResponse");
    EXPECT_EQ(back.read("Result").vt(), VT_BSTR);
}

TEST(QuillmereService, ProxyOverTheLocalChannelReturnsTheVersion) {
    QuillmereServiceRegistration registration;
    LocalChannel channel;
    std::unique_ptr<IQuillmereService> proxy = createProxy<IQuillmereService>(IID_IQuillmereService, channel);
    EXPECT_EQ(proxy->GetVersion(), "");
    EXPECT_EQ(proxy->GetVersion(), ""); // the proxy's message serves call after call
}

TEST(QuillmereService, InvokerRefusesAnInstanceWithoutTheInterface) {
    TQuillmereService_Invoker invoker;
    // A bare QObject does not implement the service interface, so the invoker must throw instead
    // of calling into it.
    QObject notTheService;
    Message m;
    m.initializeRequestMessage(nullptr, "QuillmereLibrary", "QuillmereService", "GetVersion");
    EXPECT_THROW(invoker.invoke(&notTheService, m, nullptr), EServiceError);
}

TEST(QuillmereService, UnregisteringRemovesFactoryAndProxyClass) {
    LocalChannel channel;
    {
        QuillmereServiceRegistration registration;
        EXPECT_NE(findClassFactory("QuillmereService"), nullptr);
        EXPECT_TRUE(hasProxyClass(IID_IQuillmereService));
        // A second registration is refused and leaves the first one.
        EXPECT_THROW(QuillmereServiceRegistration{}, EServiceError);
        EXPECT_NE(findClassFactory("QuillmereService"), nullptr);
    }
    EXPECT_EQ(findClassFactory("QuillmereService"), nullptr);
    EXPECT_FALSE(hasProxyClass(IID_IQuillmereService));
    // The proxy is constructed directly because its class is no longer registered. Construction
    // succeeds; the failure comes with the call, when the service is looked up.
    TQuillmereService_Proxy proxy(channel);
    // A try block is used so that the text of the error can be compared; FAIL catches a call that
    // returns normally.
    try {
        proxy.GetVersion();
        FAIL();
    } catch (const EServiceError &e) {
        EXPECT_EQ(e.message(), "There is no service QuillmereService.");
    }
}

TEST(QuillmereService, DefinitionResourceDescribesTheService) {
    QuillmereServiceRegistration registration;
    QFile file(":/RODLFILE");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(&file));
    const QDomElement library = doc.documentElement();
    EXPECT_EQ(library.tagName(), "Library");
    EXPECT_EQ(library.attribute("Name"), QuillmereLibraryName);
    EXPECT_EQ(library.attribute("UID"), "{0365C399-1C71-446F-9721-32789C9EC10E}");
    EXPECT_EQ(library.attribute("Version"), "3.0");

    // elementsByTagName searches all descendants, so a size of one also rules out a further
    // service nested deeper.
    const QDomNodeList services = library.firstChildElement("Services").elementsByTagName("Service");
    ASSERT_EQ(services.size(), 1);
    const QDomElement svc = services.at(0).toElement();
    EXPECT_EQ(svc.attribute("Name"), QuillmereServiceName);
    EXPECT_EQ(svc.attribute("UID"), "{253D0154-CD78-4D74-BE76-F8BC2DA6BE9D}");
    const QDomNodeList interfaces = svc.elementsByTagName("Interface");
    ASSERT_EQ(interfaces.size(), 1);
    const QDomElement intf = interfaces.at(0).toElement();
    EXPECT_EQ(intf.attribute("Name"), "Default");
    // The text is parsed into a QUuid first, so the comparison does not depend on the letter case
    // of the attribute.
    EXPECT_EQ(QUuid::fromString(intf.attribute("UID")), IID_IQuillmereService);
    const QDomNodeList operations = intf.elementsByTagName("Operation");
    ASSERT_EQ(operations.size(), 1);
    const QDomElement op = operations.at(0).toElement();
    EXPECT_EQ(op.attribute("Name"), "GetVersion");
    EXPECT_EQ(op.attribute("UID"), "{B13782B1-1D8E-4093-86AD-A2F90946EDCA}");
    const QDomNodeList params = op.elementsByTagName("Parameter");
    ASSERT_EQ(params.size(), 1);
    const QDomElement result = params.at(0).toElement();
    EXPECT_EQ(result.attribute("Name"), "Result");
    EXPECT_EQ(result.attribute("DataType"), "Widestring");
    EXPECT_EQ(result.attribute("Flag"), "Result");
    for (const char *section : {"Structs", "Enums", "Arrays"}) {
        // A missing child comes back as a null element, which has no child nodes either. Both
        // checks are needed to tell an empty section from an absent one.
        const QDomElement e = library.firstChildElement(section);
        EXPECT_FALSE(e.isNull()) << section;
        EXPECT_FALSE(e.hasChildNodes()) << section;
    }
}
