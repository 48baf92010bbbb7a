	-- Another user in the session: the session label turns green. A player that joined greets the host's user; the
	-- host answers the greeting, once the joiner's connection has spoken for its user.
	local hUser = application.getCurrentUser ( )
	if nUserID == user.getID ( hUser ) then return end
	log.message ( "User " .. nUserID .. " entered the session" )
	hud.setComponentBackgroundColor ( hud.getComponent ( hUser, "DemoHUD.Session" ), 0x10, 0x60, 0x20, 0xFF )
	if application.getCurrentUserEnvironmentVariable ( "Session.Hosting" ) then return end
	user.sendEvent ( application.getUser ( nUserID ), "DemoAI", "onPeerMessage", user.getID ( hUser ), "Cool" )
