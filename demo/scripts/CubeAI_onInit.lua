	-- The cube rises and falls through its clip once every two seconds, over and over.
	local hCube = this.getObject ( )
	animation.setPlaybackSpeed ( hCube, 0, 30 )
	animation.setPlaybackMode ( hCube, 0, animation.kPlaybackModeLoop )
