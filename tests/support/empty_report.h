// The report of a summary with nothing in it: every label followed directly
// by its line end, every number 0.
#pragma once

#include <string>

namespace halvorn::testing_support {

inline const std::u16string kEmptyReport =
    u"Version: \r\nCamera Make: \r\nCameraModel: \r\nDateTime: \r\nComments: \r\nData:\r\n"
    u"Height=0\r\nWidth=0\r\nOrientation=0\r\nIsColor=0\r\nProcess=0\r\nFlashUsed=0\r\n"
    u"FocalLength=0.000000\r\nExposureTime=0.000000\r\nApertureFNumber=0.000000\r\nDistance=0.000000\r\n"
    u"CCDWidth=0.000000\r\nExposureBias=0.000000\r\nWhitebalance=0\r\nMeteringMode=0\r\n"
    u"ExposureProgram=0\r\nISOequivalent=0\r\nCompressionLevel=0\r\nFocalplaneXRes=0.000000\r\n"
    u"FocalplaneYRes=0.000000\r\nFocalplaneUnits=0.000000\r\nXresolution=0.000000\r\n"
    u"Yresolution=0.000000\r\nResolutionUnit=0.000000\r\nBrightness=0.000000\r\n";

}  // namespace halvorn::testing_support
