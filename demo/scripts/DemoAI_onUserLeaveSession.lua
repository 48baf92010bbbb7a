	-- The other user left the session: the session label is slate again, and empty.
	local hUser = application.getCurrentUser ( )
	if nUserID == user.getID ( hUser ) then return end
	log.message ( "User " .. nUserID .. " left the session" )
	local hLabel = hud.getComponent ( hUser, "DemoHUD.Session" )
	hud.setComponentBackgroundColor ( hLabel, 0x20, 0x30, 0x50, 0xFF )
	hud.setLabelText ( hLabel, "" )
