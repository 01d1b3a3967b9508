#pragma once
// The add-in's page in the application's Options dialog: a link to the online help, a
// picture and the library's file version. It has nothing to apply. Its form properties
// and events are those of an ActiveForm control, reachable by name.

#include "addin/PropertyPages.h"

#include <QWidget>

#include <memory>

namespace Ui {
class VIzEDOOptions;
}

namespace tallowdeck {

// Border styles, print scales and mouse buttons of the control.
enum TxActiveFormBorderStyle { afbNone = 0, afbSingle = 1, afbSunken = 2, afbRaised = 3 };
enum TxPrintScale { poNone = 0, poProportional = 1, poPrintToFit = 2 };
enum TxMouseButton { mbLeft = 0, mbRight = 1, mbMiddle = 2 };

class TVIzEDOOptions : public QWidget, public addin::PropertyPage {
    Q_OBJECT
    Q_PROPERTY(bool Visible READ isVisible WRITE setVisible)
    Q_PROPERTY(bool AutoScroll MEMBER m_autoScroll)
    Q_PROPERTY(bool AutoSize READ AutoSize WRITE setAutoSize)
    Q_PROPERTY(int AxBorderStyle READ AxBorderStyle WRITE setAxBorderStyle)
    Q_PROPERTY(QString Caption READ windowTitle WRITE setWindowTitle)
    Q_PROPERTY(int Color READ Color WRITE setColor)
    Q_PROPERTY(bool KeyPreview MEMBER m_keyPreview)
    Q_PROPERTY(int PixelsPerInch MEMBER m_pixelsPerInch)
    Q_PROPERTY(int PrintScale MEMBER m_printScale)
    Q_PROPERTY(bool Scaled MEMBER m_scaled)
    Q_PROPERTY(bool Active READ isActiveWindow)
    Q_PROPERTY(bool DropTarget MEMBER m_dropTarget)
    Q_PROPERTY(QString HelpFile MEMBER m_helpFile)
    Q_PROPERTY(bool DoubleBuffered MEMBER m_doubleBuffered)
    Q_PROPERTY(int VisibleDockClientCount READ VisibleDockClientCount)
    Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)
    Q_PROPERTY(int Cursor READ Cursor WRITE setCursorShape)

public:
    explicit TVIzEDOOptions(QWidget *parent = nullptr);
    ~TVIzEDOOptions() override;

    // The address the "Help Files Online" link opens.
    static QString helpUrl();

    // PropertyPage
    HRESULT GetPageInfo(QString &helpFile, int &helpContext) override;
    bool Dirty() const override { return m_dirty; }
    HRESULT Apply() override;

    bool AutoSize() const { return m_autoSize; }
    void setAutoSize(bool v);
    int AxBorderStyle() const { return m_borderStyle; }
    void setAxBorderStyle(int v);
    // The form's colour as 0x00BBGGRR.
    int Color() const;
    void setColor(int v);
    int VisibleDockClientCount() const { return 0; }
    int Cursor() const { return int(cursor().shape()); }
    void setCursorShape(int v) { setCursor(Qt::CursorShape(v)); }

signals:
    void OnActivate();
    void OnClick();
    void OnCreate();
    void OnDblClick();
    void OnDestroy();
    void OnDeactivate();
    // The receiver may change the key.
    void OnKeyPress(short &Key);
    void OnPaint();

protected:
    bool event(QEvent *e) override;

private:
    std::unique_ptr<Ui::VIzEDOOptions> ui;
    bool m_dirty = false;
    bool m_autoScroll = false, m_autoSize = false, m_keyPreview = false, m_scaled = true,
         m_dropTarget = false, m_doubleBuffered = false;
    int m_borderStyle = afbNone, m_pixelsPerInch = 96, m_printScale = poProportional;
    QString m_helpFile;
};

} // namespace tallowdeck
