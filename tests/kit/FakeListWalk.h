#pragma once
// An HTTP walk as the list progress window sees it: figures a test sets, and
// the buttons and boxes the window passed on.
#include "kit/ListProgress.h"

class tFakeWalk : public tListWalk {
public:
    tFigures Figures;
    int CancelPresses = 0;
    tFigures Read() const override { return Figures; }
    void SetParseHTML(bool On) override { Figures.ParseHTML = On; }
    void SetParseIndexPages(bool On) override { Figures.ParseIndexPages = On; }
    void CancelPressed() override { ++CancelPresses; }
};
