#include "bbs_frame.h"

void encode_bbs_frame(const FrameSnapshot& before, FrameSnapshot& after, BbsColours colours, std::string& out)
{
    encode_frame_as(before, after, colours == BbsColours::PALETTE ? FrameEncoding::BBS_PALETTE : FrameEncoding::BBS_NEAREST,
                    false, out, Charset::CP437);
}
