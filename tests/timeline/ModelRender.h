// A painter with a model of its own, as the window's paints the session's:
// the tests set the model and look at the pixels through one name.
#pragma once

#include "TimelineModel.h"
#include "WaveRender.h"

class TModelRender : public TTimelineModel, public TWaveRender {
public:
  TModelRender(std::int32_t width, std::int32_t height)
      : TWaveRender(static_cast<const TTimelineModel&>(*this), width, height) {}
};
