/*
 * Decides when two window, slide or command records are equal; the texts go through tv::sameText,
 * so an absent title or path differs from an empty one.
 */
#include "settings/JsonTypes.h"

#include "settings/RecordSupport.h"

bool WndInfo::Equals(const WndInfo& other) const {
    return WndH == other.WndH && tv::sameText(WndTitle, other.WndTitle) && IsFullScreen == other.IsFullScreen;
}

bool PPTStatus::Equals(const PPTStatus& o) const {
    return tv::sameText(DocPath, o.DocPath) && IsPlaying == o.IsPlaying && CurrentPage == o.CurrentPage &&
           TotalPage == o.TotalPage && IsRunning == o.IsRunning && tv::sameText(ResultMessage, o.ResultMessage);
}

bool CmdObj::Equals(const CmdObj& o) const { return tv::sameText(m_Cmd, o.m_Cmd) && tv::sameText(m_DocPath, o.m_DocPath); }
