	-- The first sensor to enter the box, the walker's, is told to the user's AI, once: the box then switches its sensor off, and a
	-- second message of the same pass finds it off already.
	local hBox = this.getObject ( )
	if not sensor.isActiveAt ( hBox, 0 ) then return end
	sensor.setActiveAt ( hBox, 0, false )
	user.sendEvent ( application.getCurrentUser ( ), "DemoAI", "onTriggerEntered", nTargetSensorID )
	-- The walker chimes, a sound of its own bank.
	sound.play ( hTargetObject, 0, 1, false, 1 )
