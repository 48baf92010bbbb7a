	-- The session the network configuration names, a step a frame; the step reached stays in the user's environment:
	-- 1 waiting for the server, 2 for the session, 3 in the session, 4 after it ended. The player the configuration
	-- gives a user of its own hosts the session, on the port its server's name ends with; a player without one joins
	-- that server's session, and the host gives it its user. Without a server the demo plays alone.
	if network.getServerCount ( ) == 0 then return end
	local nStep = application.getCurrentUserEnvironmentVariable ( "Session.Step" ) or 0
	local hUser = application.getCurrentUser ( )
	local hLabel = hud.getComponent ( hUser, "DemoHUD.Session" )
	local hServer = network.getCurrentServer ( )
	local hSession = nil
	if hServer ~= nil then hSession = server.getCurrentSession ( hServer ) end
	local bInSession = ( hSession ~= nil ) and ( session.getStatus ( hSession ) == session.kStatusConnected )
	if nStep == 0 then
		local sServer = network.getServerNameAt ( 0 )
		if user.getID ( hUser ) ~= 0 then
			local nFrom, nTo, sPort = string.find ( sServer, ":(%d+)$" )
			network.createServer ( tonumber ( sPort or "" ) or network.kDefaultServerPort )
			application.setCurrentUserEnvironmentVariable ( "Session.Hosting", true )
			nStep = 3
		else
			network.setCurrentServer ( sServer )
			nStep = 1
		end
		hud.setComponentVisible ( hLabel, true )
	elseif nStep == 1 then
		if ( hServer == nil ) or ( server.getStatus ( hServer ) ~= server.kStatusConnected ) then return end
		server.setCurrentSession ( hServer, "Default" )
		nStep = 2
	elseif nStep == 2 then
		if not bInSession then return end
		nStep = 3
	elseif nStep == 3 then
		-- A host that went away leaves no user to say so: its session's status falls back to none.
		if bInSession then return end
		log.message ( "The session ended" )
		hud.setComponentBackgroundColor ( hLabel, 0x20, 0x30, 0x50, 0xFF )
		hud.setLabelText ( hLabel, "" )
		nStep = 4
	else
		return
	end
	application.setCurrentUserEnvironmentVariable ( "Session.Step", nStep )
