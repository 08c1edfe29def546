/*
 * Passes construction straight to QProgressBar and adds no behaviour here.
 */
#include "widgets/ZynProgressBar.h"

ZynProgressBar::ZynProgressBar(QWidget* parent) : QProgressBar(parent)
{}
