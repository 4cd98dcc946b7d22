// TPanel: a container framed by a lowered outer and a raised inner bevel.
#pragma once

#include <QWidget>

class TPanel : public QWidget {
public:
    explicit TPanel(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};
