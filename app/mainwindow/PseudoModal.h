// The secondary dialogs' base: shown over the disabled main window, reporting acceptance through
// its Tag (5 = accepted) before it hides itself.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>

class TBitmap32;
class TForm1;

// Q_OBJECT gives the class a meta-object of its own, so that a search of the main window's children
// for the open secondary dialogs finds these only: without it, any QDialog child (a question box, a
// file dialog) would pass for one and be used as one.
class TPseudoModalDialog : public QDialog {
    Q_OBJECT
public:
    explicit TPseudoModalDialog(TForm1* Owner);
    // Silences the dialog and every control in it before QDialog's own end hides the window: that
    // takes the focus from a field and may make controls emit, and nothing may then reach a handler
    // of the dialog built on this one, which is gone already (nor of a main window going too).
    ~TPseudoModalDialog() override;
    // 5 when the accepting button closed the dialog, else 0.
    int Tag = 0;
    static constexpr int TagAccepted = 5;
    static constexpr int MinReplacedSide = 2;
    static constexpr const char* CollapsedResultText =
        "Transformation not applied!\r\n\r\nThe Outline has collapsed: the Image would be squeezed to a Line.";
    // The accepting button's end: Tag 5, then hide.
    void AcceptAndHide();
    // The accepting button of a dialog that replaces the image: Make builds the new picture from the
    // view's bitmap, the undo step keeps the image as it was, and the dialog hides. When Make throws,
    // the image is unchanged and the dialog stays open for another try or a cancel; so it is, after
    // the message CollapsedResultText, when a side of the new picture would be less than
    // MinReplacedSide pixels, or less than MinSide and less than half of what it was.
    void ReplaceImageAndHide(const std::function<std::unique_ptr<TBitmap32>(TBitmap32& Image)>& Make,
                             int MinSide = MinReplacedSide);

protected:
    // Runs an event handler of the dialog; an exception it lets out is shown by the main window's
    // error box (none when the dialog has no owner) instead of crossing Qt's event loop.
    void Guard(const std::function<void()>& Handler);
    void showEvent(QShowEvent* e) override;
    // The dialog's own show handler (after Tag is reset and the main window disabled).
    virtual void FormShow() {}
    TForm1* FOwner;
};
