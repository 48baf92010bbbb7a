	-- The walker sways by its clip, once a second, and walks from where it stands to the end of the path, along
	-- the way the navigation mesh finds.
	local hWalker = this.getObject ( )
	animation.setPlaybackSpeed ( hWalker, 0, 30 )
	animation.setPlaybackMode ( hWalker, 0, animation.kPlaybackModeLoop )
	local hEnd = scene.getTaggedObject ( application.getCurrentUserScene ( ), "PathEnd" )
	navigation.setNearestNode ( hWalker, hWalker )
	navigation.setSpeedLimit ( hWalker, 3 )
	navigation.setAcceleration ( hWalker, 6 )
	navigation.setNearestTargetNode ( hWalker, hEnd )
