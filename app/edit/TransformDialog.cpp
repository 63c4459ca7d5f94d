// The transformation dialogs' shared frame.
#include "TransformDialog.h"

#include <QCheckBox>
#include <algorithm>
#include <cmath>
#include <QHideEvent>
#include <QPushButton>

#include "DialogControls.h"
#include "Raster32Image.h"
#include "Raster32Layers.h"
#include "Unit1.h"

TTransformDialog::TTransformDialog(TForm1* Owner, const char* Name, const QString& Caption,
                                   const TTransformDialogLayout& L)
    : TPseudoModalDialog(Owner)
{
    setObjectName(Name);
    setWindowTitle(Caption);
    // A tool window of fixed size, because every component sits at fixed pixel positions taken
    // from the layout.
    setWindowFlag(Qt::Tool, true);
    SetDialogColors(this, QColor(0, 0, 128), QColor(255, 255, 255));
    setFixedSize(L.Width, L.Height);

    DST = new TImage32(this);
    DST->setObjectName("DST");
    DST->setGeometry(L.Preview.Left, L.Preview.Top, L.Preview.Right - L.Preview.Left, L.Preview.Bottom - L.Preview.Top);
    DST->SetBitmapAlign(baTopLeft);

    SRC = new TImage32(this);
    SRC->setObjectName("SRC");
    // SRC is a square as wide as the side column, with the copy fitted and centred in it.
    SRC->setGeometry(L.SideLeft, 8, L.SideWidth, L.SideWidth);
    SRC->SetBitmapAlign(baCenter);
    SRC->SetScaleMode(smResize);
    SRC->SetColor(MakeColor(0x500000));

    CheckBox1 = new QCheckBox(QStringLiteral("Tiled Background"), this);
    CheckBox1->setObjectName("CheckBox1");
    CheckBox1->setGeometry(L.SideLeft, L.CheckBoxTop, L.SideWidth, 22);

    const struct {
        QPushButton** Button;
        const char* Caption;
        const char* Name;
        int Top;
    } buttons[] = {{&Init_Reset, "&Reset", "Init_Reset", L.ResetTop},
                   {&BitBtn1, "&Apply", "BitBtn1", L.ApplyTop},
                   {&BitBtn2, "&Cancel", "BitBtn2", L.CancelTop}};
    for (const auto& b : buttons) {
        *b.Button = new QPushButton(QString::fromLatin1(b.Caption), this);
        (*b.Button)->setObjectName(b.Name);
        (*b.Button)->setGeometry(L.SideLeft, b.Top, L.SideWidth, 30);
        (*b.Button)->setAutoDefault(false);
    }

    connect(CheckBox1, &QCheckBox::clicked, this, [this] { Guard([this] { CheckBox1Click(nullptr); }); });
    connect(Init_Reset, &QPushButton::clicked, this, [this] { Guard([this] { Init_ResetClick(nullptr); }); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { Guard([this] { BitBtn1Click(nullptr); }); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { Guard([this] { BitBtn2Click(nullptr); }); });
}

bool TTransformDialog::PrepareReducedCopy()
{
    SRC->Bitmap()->SetStretchFilter(sfNearest);
    TBitmap32* image = FOwner ? FOwner->ViewBitmap() : nullptr;
    // With no view or an empty bitmap the dialog hides itself; PreviewFactor and the copy stay as
    // they were, so callers must stop on false.
    if (!image || image->Empty()) {
        hide();
        return false;
    }
    PreviewWidth = TransformPreviewWidth;
    // Example: a 3000 x 2000 image gives factor 6.67 and a 450 x 300 copy.
    const TTransformPreview preview = TransformPreviewOf(image->Width(), image->Height());
    PreviewFactor = preview.PreviewFactor;
    MakeReducedCopy(*SRC->Bitmap(), *image, preview);
    SRC->Changed();
    // DST shows its bitmap at scale 1, so one preview pixel is one screen pixel.
    DST->SetScaleMode(smNormal);
    DST->SetScale(1.0f);
    return true;
}

int TTransformDialog::MinResultSide() const
{
    // Example: factor 6.67 gives ceil(13.3) = 14 image pixels. A factor under 1 counts as 1, which
    // gives 2.
    return static_cast<int>(std::ceil(2.0 * std::max(1.0f, PreviewFactor)));
}

TBackgroundFill TTransformDialog::BackgroundFill()
{
    // The box is read when the fill is made, not each time it runs. The checkerboard fill keeps
    // the owner pointer; without an owner, the grey fill is used.
    if (CheckBox1->isChecked() && FOwner)
        return [owner = FOwner](TBitmap32& B) { owner->FillCheckerboard(B); };
    return [](TBitmap32& B) { B.Clear(TransformBackgroundGrey); };
}

void TTransformDialog::CheckBox1Click(TObject*) { UpdatePreview(); }

void TTransformDialog::BitBtn2Click(TObject*) { hide(); }

// Rejecting the dialog takes the same path as the Cancel button.
void TTransformDialog::reject() { Guard([this] { BitBtn2Click(nullptr); }); }

void TTransformDialog::FormHide()
{
    // Clears the layers and detaches the pointer handlers, so a hidden dialog does no more mouse
    // work through DST.
    DST->Layers()->Clear();
    DST->OnMouseDown = nullptr;
    DST->OnMouseMove = nullptr;
    DST->OnMouseUp = nullptr;
}

void TTransformDialog::hideEvent(QHideEvent* e)
{
    TPseudoModalDialog::hideEvent(e);
    // Spontaneous hides come from the window system, such as minimising; only a hide made by the
    // program clears the dialog.
    if (!e->spontaneous())
        Guard([this] { FormHide(); });
}
