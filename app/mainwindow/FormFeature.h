// The common ground of the main window's feature objects: each belongs to one window for its
// whole life, reaches the window's components and services through F, and is never copied.
#pragma once

class TForm1;

class TFormFeature {
public:
    explicit TFormFeature(TForm1& Form) : F(Form) {}
    TFormFeature(const TFormFeature&) = delete;
    TFormFeature& operator=(const TFormFeature&) = delete;

protected:
    ~TFormFeature() = default;
    TForm1& F;
};
