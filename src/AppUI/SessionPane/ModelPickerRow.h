#pragma once

#include "AppModel/SessionPane/ModelPickerLines.h"
#include "ModelKit/ModelInfo.h"

#include <QWidget>

namespace pellox {

// One entry of the model menu: the model's name over its figures (context,
// inputs, price mark, what it is for). It takes no clicks: the menu entry
// holding it sets the model. Highlighted while its entry is the menu's current one.
class ModelPickerRow : public QWidget
{
    Q_OBJECT
public:
    explicit ModelPickerRow(const ModelInfo &info, QWidget *parent = nullptr);

    const SessionPane::ModelPickerLines &lines() const { return m_lines; }
    void setHighlighted(bool highlighted);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Draws (with a painter) or measures the two lines; returns the width used.
    int layOut(QPainter *painter) const;

    SessionPane::ModelPickerLines m_lines;
    bool m_highlighted = false;
};

} // namespace pellox
