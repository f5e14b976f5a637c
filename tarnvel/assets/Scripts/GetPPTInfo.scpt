-- Reports the front PowerPoint presentation as one line of JSON:
-- {"DocPath":…,"IsPlaying":…,"CurrentPage":…,"TotalPage":…,"IsRunning":…,"resultCode":…}
-- PowerPoint is only asked when it already runs, so a query never launches it.

on jsonText(t)
	set out to ""
	repeat with ch in (characters of (t as text))
		set c to contents of ch
		set n to id of c
		if c is "\\" then
			set out to out & "\\\\"
		else if c is "\"" then
			set out to out & "\\\""
		else if n < 32 then
			set hexDigits to "0123456789abcdef"
			set out to out & "\\u00" & (character ((n div 16) + 1) of hexDigits) & (character ((n mod 16) + 1) of hexDigits)
		else
			set out to out & c
		end if
	end repeat
	return "\"" & out & "\""
end jsonText

on boolText(b)
	if b then return "true"
	return "false"
end boolText

set docPath to ""
set isPlaying to false
set currentPage to 0
set totalPage to 0
set isRunning to false
set resultCode to -1

try
	tell application "System Events" to set isRunning to (exists process "Microsoft PowerPoint")
	if isRunning then
		tell application id "com.microsoft.Powerpoint"
			if (count of presentations) > 0 then
				set pres to active presentation
				try
					set docPath to full name of pres
				on error
					set docPath to "未保存"
				end try
				set AppleScript's text item delimiters to "\""
				set parts to text items of docPath
				set AppleScript's text item delimiters to "'"
				set docPath to parts as text
				set AppleScript's text item delimiters to ""
				set totalPage to count of slides of pres
				if (count of slide show windows) > 0 then
					set isPlaying to true
					set showView to slide show view of slide show window 1
					set pos to 0
					try
						set pos to current show position of showView
					end try
					if pos is missing value or pos is 0 then
						try
							set pos to slide index of slide of showView
						end try
					end if
					set currentPage to pos
				else
					try
						set currentPage to slide index of slide of view of active window
					on error
						set currentPage to 0
					end try
				end if
				if currentPage > totalPage then set currentPage to totalPage
				if currentPage < 0 then set currentPage to 0
			end if
		end tell
	end if
on error errMsg number errNum
	set resultCode to errNum
end try

return "{\"DocPath\":" & my jsonText(docPath) & ",\"IsPlaying\":" & my boolText(isPlaying) & ",\"CurrentPage\":" & currentPage & ",\"TotalPage\":" & totalPage & ",\"IsRunning\":" & my boolText(isRunning) & ",\"resultCode\":" & resultCode & "}"
